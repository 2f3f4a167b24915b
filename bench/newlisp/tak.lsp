; Takeuchi function: deep recursion with three integer arguments.
; (tak 18 12 6) is 7 and makes 63609 calls; it runs 40 times and the results are summed.
; Expected result: 280
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (tak x y z)
  (if (not (< y x))
      z
      (tak (tak (- x 1) y z)
           (tak (- y 1) z x)
           (tak (- z 1) x y))))

(define (repeat-tak n)
  (let ((sum 0))
    (dotimes (i n) (setq sum (+ sum (tak 18 12 6))))
    sum))

(report (repeat-tak 40) 280)
(exit)
